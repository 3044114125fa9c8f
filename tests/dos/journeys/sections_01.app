General Info
real name:g1-1
nick:g1-2
past groups:g1-3
present groups:g1-4
connect speed:g1-5
e-mail:g1-6
experience:g1-7
________________________________________________________
Artist:
Art Type:
s1c1q1
Able to complete on time:
s1c1q2
Experienced?:
s1c1q3
bbs courier:
Name and Node:
s2c2q1
Can u call long distance?:
s2c2q2
Megs per day:
s2c2q3
BBS distro:
Name and Node:
s3c3q1
program:
s3c3q2
# of members:
s3c3q3
Speed:
s3c3q4
Can u telnet?:
s3c3q5
