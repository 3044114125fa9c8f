General Info
real name:Ada Vexley
nick:vex
past groups:none
present groups:none
connect speed:14.4k
e-mail:vex@example.invalid
experience:new
________________________________________________________
