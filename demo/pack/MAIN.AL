 Neon Skyline"SKYLINE.ANS
 Synth Sunset"SUNSET.ANS
 Plasma Core"PLASMA.ANS
 Fire"FIRE.ANS
 Gallery ¯"GALLERY.AL
 About this pack"ABOUT.ASC
 Make your own"HOWTO.ASC
 Music: Zovuzo"ZOVUZO.AMD
 Music: Night Run"NIGHTRUN.AMD