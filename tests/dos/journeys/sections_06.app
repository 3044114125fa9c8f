General Info
real name:g6-1
nick:g6-2
past groups:g6-3
present groups:g6-4
connect speed:g6-5
e-mail:g6-6
experience:g6-7
________________________________________________________
FTP courier:
How long have u been couriering?
s6c1q1
Megs traded per day:
s6c1q2
FXP or Shell?:
s6c1q3
Site Name?:
s6c1q4
irc courier:
How long have u been couriering?:
s7c2q1
Have a shell(what speed)? Quota?:
s7c2q2
How long can u be on IRC?:
s7c2q3
Site op:
Site name?:
s8c3q1
(0,1,2,3) Day warez?:
s8c3q2
HD space:
s8c3q3
# of users?:
s8c3q4
