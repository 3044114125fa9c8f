General Info
real name:g10-1
nick:g10-2
past groups:g10-3
present groups:g10-4
connect speed:g10-5
e-mail:g10-6
experience:g10-7
________________________________________________________
supplier:
What can u supply?:
s10c1q1
How much can u supply?:
s10c1q2
Where do u get your releases?:
s10c1q3
web master:
Can u provide a web site?:
s11c2q1
List some of your works:
s11c2q2
Artist:
Art Type:
s1c3q1
Able to complete on time:
s1c3q2
Experienced?:
s1c3q3
