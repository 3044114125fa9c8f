General Info
real name:Ada Vexley
nick:vex
past groups:Old Crew, Other Crew
present groups:none
connect speed:T1
e-mail:vex@example.invalid
experience:5 years
________________________________________________________
BBS distro:
Name and Node:
The Board +1-555-0100
program:
a mailer
# of members:
12
Speed:
33.6k
Can u telnet?:
yes
irc courier:
How long have u been couriering?:
since spring
Have a shell(what speed)? Quota?:
yes, 10 MB
How long can u be on IRC?:
all night
Artist:
Art Type:
ANSI
Able to complete on time:
mostly
Experienced?:
yes
