@Page
1
2
3
@Group
@Repeat
x
