// PLACEHOLDER: replaced by the host's entry and its terminal frontend.
#include "machine/machine.h"
int main() { ProgramMain(); }
