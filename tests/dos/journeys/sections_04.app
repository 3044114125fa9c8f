General Info
real name:g4-1
nick:g4-2
past groups:g4-3
present groups:g4-4
connect speed:g4-5
e-mail:g4-6
experience:g4-7
________________________________________________________
coder:
Language:
s4c1q1
How long u have u been coding in language:
s4c1q2
Cracker
Name programs u have cracked:
s5c2q1
What can u crack?:
s5c2q2
R U experienced?:
s5c2q3
FTP courier:
How long have u been couriering?
s6c3q1
Megs traded per day:
s6c3q2
FXP or Shell?:
s6c3q3
Site Name?:
s6c3q4
