Picture"PIC.ANS
Text"NOTE.ASC
More"SUB.AL
Song"SONG.AMD
A caption much longer than the window"LONG.ANS