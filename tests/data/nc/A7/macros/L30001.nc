L30001
N20   R3=18000 R20=0 R15=0
N30   @121 R80 K1 K50
N40   M30
N50   R80=0
N60   D3                                                (Select spindle 3)
N70   G00 G90 X0 Y25 Z65                                (PROG_G00_XY :3)
N80   G00 G91 X0                                        (PROG_G00_XY :4)
N90   M3 S18000                                         (Start spindle with 18000 RPM)
N100  M33                                               (Set spindle 3)
N110  M8 H1000 T5000                                    (COOLING ON)
N120  G01 G91 Y0 Z-10 F300                              (PROG_G01_Z: Mat & Depth < LAST_LOCAL_DEPTH)
N130  G00 G91 Y0 Z10                                    (PROG_G00_Z_BACK)
N140  M9                                                (COOLING OFF)
N150  M53                                               (Stop spindle 3)
N160  M17                                               (End subprogram)
