// The interview and the application file "nalvi.app".
#pragma once

void RunApplicationForm();
