MATERIAL_1 = "Aluminium"
MATERIAL_2=""
:TOOL
  TPlace =5
TDiameter	=	3,5   // note
TType=saw
:tool 
 TPlace = 5
TIdent = BÅù
TSpeed3 = 12000
//***
:OTHER
X = 1
