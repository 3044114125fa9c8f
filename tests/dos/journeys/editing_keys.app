General Info
real name:Jo Smith
nick:JoeSmith
past groups:x-ray
present groups:x-ray
connect speed:288
e-mail:012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345
experience:ages
________________________________________________________
coder:
Language:
C++
How long u have u been coding in language:
5 years
