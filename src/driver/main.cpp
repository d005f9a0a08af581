#include "driver/startup.h"

int main() { quelbra::RunQuelbra(); }
