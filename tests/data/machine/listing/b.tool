:TOOL
TPlace               = 4 
TIdent               = second by name 
