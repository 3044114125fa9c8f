General Info
real name:Sphinx of black quartz, judge my vow! 0123456789 (The quick brown fox jumps over the lazy dog.) Pack my box with 5 dozen jugs.
nick:vex
past groups:none
present groups:none
connect speed:56k
e-mail:vex@example.invalid
experience:Sphinx of black quartz, judge my vow! 0123456789 (The quick brown fox jumps over the lazy dog.) Pack my box with 5 dozen jugs.
________________________________________________________
