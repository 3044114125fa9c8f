General Info
real name:
nick:
past groups:
present groups:
connect speed:
e-mail:
experience:
________________________________________________________
web master:
Can u provide a web site?:

List some of your works:

