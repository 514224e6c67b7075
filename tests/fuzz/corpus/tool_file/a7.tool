:MATERIAL
MATERIAL_1 = "Aluminium"

:TOOL
TPlace = 3
TIdent = 8mm milling Top
TType = MILL
TIsActive = 1
TDiameter = 8
TLengthTotal = 50
TLengthCutting = 20
TLengthIntrusion = 30
TXSide = 1
TSpeed = 18000
TForward = 500
TZForward = 300
TCoolType = 130
TCoolRatio = 1000
TCoolTimeSlice = 5000
TSecDist = 0
