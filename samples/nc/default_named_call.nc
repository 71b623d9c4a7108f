(named subprogram files, optional block skip, asynchronous rapids)
G90 G17 G00 X0 Y0 Z20
G00 X30 Y10 Z5
M98<sub_slot.nc>
/1 G01 X99 Y99 F100
/2 G01 X30 Y30 F100
M98<missing_sub.nc>
G00 Z20
M30
