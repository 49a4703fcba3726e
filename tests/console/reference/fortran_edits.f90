program tab
  use, intrinsic :: ieee_arithmetic
  implicit none
  real(8) :: v(48), zero
  integer :: i, j
  integer(8) :: bits
  character(len=40) :: s
  character(len=12) :: fmts(8)
  integer :: ws(8), ds(8)
  character :: ls(8)
  zero = 0d0
  v = 0d0
  v(1) = 0d0; v(2) = -zero; v(3) = 1d0; v(4) = -1d0; v(5) = 12.5d0
  v(6) = 1234.5d0; v(7) = -0.05d0; v(8) = 0.125d0; v(9) = 1.25d0; v(10) = 2.25d0
  v(11) = 9.9999999995d0; v(12) = 9.99999999949d0; v(13) = 0.99999995d0; v(14) = 1d100; v(15) = 1d-100
  v(16) = 9.96d99; v(17) = huge(1d0); v(18) = tiny(1d0); v(19) = 4.9406564584124654d-324; v(20) = -1.5d-310
  v(21) = -9.99999d-100; v(22) = 0.15d0; v(23) = 0.35d0; v(24) = 1.05d0; v(25) = 3.14159265358979d0
  v(26) = -2.5d0; v(27) = 1.0000005d0; v(28) = 1.00000005d0; v(29) = 123456789012.345d0; v(30) = -9.5d0
  v(31) = 9.95d0; v(32) = 0.095d0; v(33) = 6.02214076d23; v(34) = -1.6021766d-19; v(35) = 2.5d-1
  v(36) = 99.95d0; v(37) = 1d-99; v(38) = 9.999999999999999d-100; v(39) = 1d99; v(40) = -9.96d99
  v(41) = 0.999999999951d0; v(42) = -0.95d0; v(43) = 0.05d0; v(44) = 1.75d0; v(45) = -999.95d0
  v(46) = ieee_value(1d0, ieee_positive_inf); v(47) = ieee_value(1d0, ieee_negative_inf)
  v(48) = ieee_value(1d0, ieee_quiet_nan)
  fmts = [character(len=12) :: '(1PE17.9)', '(1PE15.7)', '(1PE13.5)', '(1PE9.1)', '(1PE8.1)', &
          '(1PD24.15)', '(1PE14.6)', '(1PE7.1)']
  ws = [17, 15, 13, 9, 8, 24, 14, 7]
  ds = [9, 7, 5, 1, 1, 15, 6, 1]
  ls = ['E', 'E', 'E', 'E', 'E', 'D', 'E', 'E']
  do i = 1, 48
    bits = transfer(v(i), bits)
    do j = 1, 8
      write(s, fmts(j)) v(i)
      write(*, '(Z16.16,1X,I2,1X,I2,1X,A1,1X,"[",A,"]")') bits, ws(j), ds(j), ls(j), s(1:ws(j))
    end do
  end do
end program
