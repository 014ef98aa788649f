@Page
     ~Data~                      ~MOVRA~                                     ~Time~
                           ОТПУСК ПО ВЕДОМОСТИ

~Date~
@REPEATCOLBEG 32
+-----------------------------+---------+
|         Организация         |~GSM~    |
|                             | Литров  |
+-----------------------------+---------+
@Group
@Repeat
|~Organization~               |~Liter~  |
@EndRepeat
@EndGroup
+-----------------------------+---------+
|  Итого                      |~LiterA~ |
+-----------------------------+---------+
@REPEATCOLBEG
~Operator~
@EndPage
