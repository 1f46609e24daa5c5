FUNCTION test: VARIANT;
VAR Total: integer;
BEGIN
  total := 2;
  RESULT := TOTAL * 3;
END;
