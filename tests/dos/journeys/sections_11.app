General Info
real name:g11-1
nick:g11-2
past groups:g11-3
present groups:g11-4
connect speed:g11-5
e-mail:g11-6
experience:g11-7
________________________________________________________
webmaster:
Can u provide a web site?:
s11c1q1
List some of your works:
s11c1q2
artist:
Art Type:
s1c2q1
Able to complete on time:
s1c2q2
Experienced?:
s1c2q3
BBS COURIER:
Name and Node:
s2c3q1
Can u call long distance?:
s2c3q2
Megs per day:
s2c3q3
