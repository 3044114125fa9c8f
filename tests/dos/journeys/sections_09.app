General Info
real name:g9-1
nick:g9-2
past groups:g9-3
present groups:g9-4
connect speed:g9-5
e-mail:g9-6
experience:g9-7
________________________________________________________
shell suplier:
How/where do u get them from?
s9c1q1
Speeds?
s9c1q2
Hacked?
s9c1q3
How many?
s9c1q4
supplier:
What can u supply?:
s10c2q1
How much can u supply?:
s10c2q2
Where do u get your releases?:
s10c2q3
webmaster:
Can u provide a web site?:
s11c3q1
List some of your works:
s11c3q2
