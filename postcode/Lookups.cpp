#include "postcode/MainUnit.h"

// Stand-ins until the lookups over the address service arrive.

void TForm1::PostcodeSearch() {
    clearOutput();
    appendOutputLine("Logging in to webservice...");
}

void TForm1::ParameterSearch() {
    clearOutput();
    appendOutputLine("Logging in to webservice...");
}
