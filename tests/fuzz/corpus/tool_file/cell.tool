:TOOL
TPlace               = 2 
TIdent               = named after the mcf 
