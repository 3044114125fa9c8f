General Info
real name:g7-1
nick:g7-2
past groups:g7-3
present groups:g7-4
connect speed:g7-5
e-mail:g7-6
experience:g7-7
________________________________________________________
Irc Type:
How long have u been couriering?:
s7c1q1
Have a shell(what speed)? Quota?:
s7c1q2
How long can u be on IRC?:
s7c1q3
Site op:
Site name?:
s8c2q1
(0,1,2,3) Day warez?:
s8c2q2
HD space:
s8c2q3
# of users?:
s8c2q4
shell suplier:
How/where do u get them from?
s9c3q1
Speeds?
s9c3q2
Hacked?
s9c3q3
How many?
s9c3q4
