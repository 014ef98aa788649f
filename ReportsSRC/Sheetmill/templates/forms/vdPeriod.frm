@Page
     ~Data~                      ~MOVRA~                                     ~Time~
                           ОТПУСК ПО ВЕДОМОСТИ

~Date~
@REPEATCOLBEG 32
+-----------------------------+---------------+
|         Организация         |~GSM~          |
|                             |    Литров     |
+-----------------------------+---------------+
@Group
|~VidOplName~                 |               |
@Repeat
|~Organization~               |~Liter~        |
@EndRepeat
+-----------------------------+---------------+
|  Итого                      |~LiterA~       |
+-----------------------------+---------------+
@EndGroup
@REPEATCOLBEG
~Operator~
@EndPage
