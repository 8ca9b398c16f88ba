#include "app/startup.h"

int main() {
    return vireo::run_application();
}
