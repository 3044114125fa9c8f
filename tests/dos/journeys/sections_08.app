General Info
real name:g8-1
nick:g8-2
past groups:g8-3
present groups:g8-4
connect speed:g8-5
e-mail:g8-6
experience:g8-7
________________________________________________________
Site op:
Site name?:
s8c1q1
(0,1,2,3) Day warez?:
s8c1q2
HD space:
s8c1q3
# of users?:
s8c1q4
shell suplier:
How/where do u get them from?
s9c2q1
Speeds?
s9c2q2
Hacked?
s9c2q3
How many?
s9c2q4
supplier:
What can u supply?:
s10c3q1
How much can u supply?:
s10c3q2
Where do u get your releases?:
s10c3q3
