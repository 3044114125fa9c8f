General Info
real name:Ada Vexley
nick:vex
past groups:none
present groups:none
connect speed:28.8k
e-mail:vex@example.invalid
experience:a year
________________________________________________________
