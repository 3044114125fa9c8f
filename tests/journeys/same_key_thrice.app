General Info
real name:Ada Vexley
nick:vex
past groups:Old Crew
present groups:none
connect speed:ISDN
e-mail:vex@example.invalid
experience:2 years
________________________________________________________
Cracker:
Name programs u have cracked:
one
What can u crack?:
two
R U experienced?:
yes
Cracker
Name programs u have cracked:
three
What can u crack?:
four
R U experienced?:
no
Cracker:
Name programs u have cracked:
five
What can u crack?:
six
R U experienced?:
maybe
