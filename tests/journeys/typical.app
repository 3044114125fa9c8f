General Info
real name:Ada Vexley
nick:vex
past groups:none
present groups:Nalvi
connect speed:33.6k
e-mail:vex@example.invalid
experience:3 years
________________________________________________________
coder:
Language:
C
How long u have u been coding in language:
5 years
