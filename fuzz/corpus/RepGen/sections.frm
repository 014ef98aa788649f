DH ~X~
@Page
H ~PAGE~
@Group
G ~N~|
@Repeat
@REPEATCOLBEG 3
r ~GSM~ |
@REPEATCOLEND
@EndRepeat
GF ~~ ~
@EndGroup
PF (~X~@)
@EndPage
DF
