# Upper layer (PS3.8) and DIMSE (PS3.7): sources added by the engine.
