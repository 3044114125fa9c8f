General Info
real name:Adam
nick:vex
past groups:none
present groups:Nalvi
connect speed:
e-mail:vex@example.invalid
experience:
________________________________________________________
coder:
Language:
C
How long u have u been coding in language:
forever
