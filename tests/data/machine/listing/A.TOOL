:TOOL
TPlace               = 5 
TIdent               = first by name 
