General Info
real name:g3-1
nick:g3-2
past groups:g3-3
present groups:g3-4
connect speed:g3-5
e-mail:g3-6
experience:g3-7
________________________________________________________
BBS distro:
Name and Node:
s3c1q1
program:
s3c1q2
# of members:
s3c1q3
Speed:
s3c1q4
Can u telnet?:
s3c1q5
coder:
Language:
s4c2q1
How long u have u been coding in language:
s4c2q2
Cracker:
Name programs u have cracked:
s5c3q1
What can u crack?:
s5c3q2
R U experienced?:
s5c3q3
