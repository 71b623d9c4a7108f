(square with a round corner, cutter radius compensation left)
G90 G17 G00 X-20 Y-20 Z5
G01 Z-2 F300
G41 D01 X0 Y0
G01 Y40
X30
G02 X40 Y30 I0 J-10
G01 Y0
X-20
G00 Z5
G40 G00 X-30 Y-30
M30
