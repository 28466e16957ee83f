// Linked against one library with every library it brings along, so that the
// executable's needed shared libraries show what that library pulls in.
int main()
{
    return 0;
}
