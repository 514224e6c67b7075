:TOOL
TPlace               = 1 
TIdent               = named after the mcf 
