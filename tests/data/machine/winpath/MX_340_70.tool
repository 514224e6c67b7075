:MATERIAL
MATERIAL_1 = "Aluminium"
MATERIAL_2 = "Steel"
MATERIAL_3 = "Brass"
:TOOL
TPlace               = 1 
TIdent               = beside by name 
