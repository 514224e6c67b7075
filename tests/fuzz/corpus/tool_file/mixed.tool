 
//***********************************************************************************************************
:MATERIAL
MATERIAL_1           = "Al¸minyum" 
MATERIAL_2 ="Steel"
  MATERIAL_3=""
//***********************************************************************************************************
:TOOL
TPlace               = 1 
TIdent               = Fr‰ser Ä 8mm 
TDiameter            = 8 
  TSpeed=18000   // Devir
TUnknown_Key	=	somethingÅodd
TDiameter            = 99 
// yorum

:tool 
TPlace               = 2 
TIdent               = Kertme 
TType                = saw 
TDiameter            = 0 
//***********************************************************************************************************
:END
EKey                 = 1 
