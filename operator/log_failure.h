// The one way the engine reports a failure.
#pragma once

// Logs one failure where it was detected: severity 4, the variant's source
// name and module, the source line as the code, message " ".
void logFailure(int line);
