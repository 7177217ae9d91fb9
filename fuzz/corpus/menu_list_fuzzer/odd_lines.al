No quote here
runs on"T1
"
""
"XY
B€@ 