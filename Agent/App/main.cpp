/*
 * Passes the process's arguments to the agent's start-up and returns its exit status.
 */
#include "Agent/App/KovrelAgentApp.h"

int main(int argc, char** argv) {
    return kovrel::KovrelAgentApp::main(argc, argv);
}
