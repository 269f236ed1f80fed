void main()
{
}

