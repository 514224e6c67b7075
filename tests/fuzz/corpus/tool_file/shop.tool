 
//***********************************************************************************************************
:MATERIAL
MATERIAL_1           = "Steel" 
MATERIAL_2           = "Wood" 
MATERIAL_3           = "Aluminium" 
MATERIAL_4           = "" 
MATERIAL_5           = "" 
 
//***********************************************************************************************************
:TOOL
TPlace               = 5 
TIdent               = Freze 8mm 
TDescription         = Kanal frezesi 
TType                = MILL 
TIsActive            = 1 
TDiameter            = 8 
TLengthTotal         = 60 
TLengthCutting       = 20 
TLengthIntrusion     = 25 
TXSide               = 1 
TSpeed               = 18000 
TForward             = 2500 
TSpeed3              = 22000 
TForward3            = 3000 
TZForward3           = 800 
TZCutDepth3          = 3 
TDt_BackStep3        = 0 
 
//***********************************************************************************************************
:TOOL
TPlace               = 2 
TIdent               = Matkap 5 
TDescription         = Delik 
TType                = DRILL 
TIsActive            = 0 
TDiameter            = 5 
TLengthTotal         = 70 
TLengthCutting       = 30 
TLengthIntrusion     = 35 
TXSide               = 3 
TSpeed               = 6000 
TForward             = 900 
 
//***********************************************************************************************************
:TOOL
TPlace               = 10 
TIdent               = Testere 400 
TDescription         = Kesim 
TType                = SAW 
TIsActive            = 1 
TDiameter            = 400 
TLengthTotal         = 4 
TLengthCutting       = 4 
TLengthIntrusion     = 0 
TXSide               = 7 
TSpeed               = 3000 
TForward             = 1500 
 
//***********************************************************************************************************
:TOOL
TPlace               = 1 
TIdent               = Freze 3mm 
TDescription         = Ince freze 
TType                = MILL 
TDiameter            = 3 
TLengthTotal         = 50 
TLengthCutting       = 10 
TLengthIntrusion     = 15 
TXSide               = 9 
TSpeed               = 20000 
TForward             = 2000 
 