// PLACEHOLDER: replaced by the real interview.
#include "form/form.h"
void RunApplicationForm() {}
