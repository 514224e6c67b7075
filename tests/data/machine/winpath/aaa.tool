:TOOL
TPlace               = 1 
TIdent               = first in listing 
