General Info
real name:g5-1
nick:g5-2
past groups:g5-3
present groups:g5-4
connect speed:g5-5
e-mail:g5-6
experience:g5-7
________________________________________________________
Cracker:
Name programs u have cracked:
s5c1q1
What can u crack?:
s5c1q2
R U experienced?:
s5c1q3
ftp courier:
How long have u been couriering?
s6c2q1
Megs traded per day:
s6c2q2
FXP or Shell?:
s6c2q3
Site Name?:
s6c2q4
Irc Type:
How long have u been couriering?:
s7c3q1
Have a shell(what speed)? Quota?:
s7c3q2
How long can u be on IRC?:
s7c3q3
