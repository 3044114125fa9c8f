General Info
real name:g2-1
nick:g2-2
past groups:g2-3
present groups:g2-4
connect speed:g2-5
e-mail:g2-6
experience:g2-7
________________________________________________________
BBS COURIER:
Name and Node:
s2c1q1
Can u call long distance?:
s2c1q2
Megs per day:
s2c1q3
bbs distro:
Name and Node:
s3c2q1
program:
s3c2q2
# of members:
s3c2q3
Speed:
s3c2q4
Can u telnet?:
s3c2q5
coder:
Language:
s4c3q1
How long u have u been coding in language:
s4c3q2
