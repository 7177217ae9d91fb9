 ® Back"MAIN.AL
 Colour chart"COLORS.ANS
 The title"VELTRIX.ANS
 The panel"KVO!PANEL.ANS
 Aurora (wide)"AURORA.XB
 Bounce (animated)"BOUNCE.ANS