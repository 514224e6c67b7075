:TOOL
TPlace               = 3 
TIdent               = first in listing 
